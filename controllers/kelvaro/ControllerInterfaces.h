// The library's joints to a product: the runtime that knows the attached devices, the sessions that turn their
// input into controller events, and the product adapter that acts on them and builds the feedback.
#pragma once

#include "controllers/kelvaro/ControllerEvents.h"
#include "controllers/kelvaro/Surfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace kelvaro
{
class ControllerSession
{
public:
  virtual ~ControllerSession() = default;
  virtual const std::string& id() const = 0;
  virtual void attachDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces) = 0;
  virtual void detachDevice(const std::string& id) = 0;
  // Reports a bank change, then draws the adapter's feedback.
  virtual void poll() = 0;
};

class ControllerRuntime
{
public:
  virtual ~ControllerRuntime() = default;
  virtual int integerQuery() const = 0;
  virtual std::vector<ControllerDeviceInfo> listDevices() const = 0;
  virtual void rescan() = 0;
  // A session that already knows every attached device.
  virtual std::unique_ptr<ControllerSession> createSession(const SessionDescriptor& descriptor) = 0;
};

class ProductControllerAdapter
{
public:
  virtual ~ProductControllerAdapter() = default;
  virtual std::string productId() const = 0;
  virtual int integerQuery() const = 0;
  virtual std::vector<ControllerProfile> builtInProfiles() const = 0;
  virtual std::vector<ParameterDescriptor> listParameters() const = 0;
  virtual void onDeviceAttached(const ControllerDeviceInfo& info) = 0;
  virtual void onDeviceDetached(const ControllerDeviceInfo& info) = 0;
  virtual void handleEvent(const ControllerEvent& event) = 0;
  virtual FeedbackFrame buildFeedback() = 0;
};
}  // namespace kelvaro
