// A product's session with the attached controllers: listens to every surface, turns input into controller
// events for the product adapter, and draws the adapter's feedback frame on every surface at each poll.
#pragma once

#include "controllers/kelvaro/ControllerInterfaces.h"

#include <string>
#include <vector>

namespace kelvaro
{
// "grid:x:y" and "encoder:bank:encoder".
std::string GridKey(int x, int y);
std::string EncoderKey(int bank, int encoder);

// No lock of its own: the runtime's owner serialises attach, detach, input and poll (one mutex, see
// StandaloneControllerRuntime::mutex).
class BasicControllerSession final : public ControllerSession,
                                     public GridSurface::Listener,
                                     public EncoderSurface::Listener,
                                     public ArcSurface::Listener,
                                     public ButtonStripSurface::Listener,
                                     public DisplaySurface::Listener
{
public:
  explicit BasicControllerSession(const SessionDescriptor& descriptor);
  // Clears its registration with every surface it still listens to.
  ~BasicControllerSession() override;
  BasicControllerSession(const BasicControllerSession&) = delete;
  BasicControllerSession& operator=(const BasicControllerSession&) = delete;

  const std::string& id() const override { return mId; }
  void attachDevice(const ControllerDeviceInfo& info, const ControllerSurfaces& surfaces) override;
  void detachDevice(const std::string& id) override;
  void poll() override;

  void onGridKey(const GridKeyEvent& event) override;
  void onEncoderEvent(const EncoderEvent& event) override;
  void onArcEvent(const ArcEvent& event) override;
  void onButtonEvent(const ButtonEvent& event) override;
  void onConnected(GridSurface::Info) override {}
  void onConnected(EncoderSurface::Info) override {}
  void onConnected(ArcSurface::Info) override {}
  void onConnected(ButtonStripSurface::Info) override {}
  void onDisconnected() override {}
  void onDisplayConnected() override {}
  void onDisplayDisconnected() override {}

  const std::vector<ControllerDeviceRecord>& devices() const { return mDevices; }
  // Draws a frame on every surface of every attached device, each surface once.
  void RenderFeedbackFrame(const FeedbackFrame& frame);

private:
  std::vector<GridSurface*> collectGridSurfaces() const;
  std::vector<EncoderSurface*> collectEncoderSurfaces() const;
  std::vector<ArcSurface*> collectArcSurfaces() const;
  std::vector<ButtonStripSurface*> collectButtonStripSurfaces() const;
  std::vector<DisplaySurface*> collectDisplaySurfaces() const;
  void listenTo(const ControllerSurfaces& surfaces);

  std::string mId;
  ProductControllerAdapter* mAdapter;
  std::vector<ControllerDeviceRecord> mDevices;
  int mLastBank = 0;
};

// Sets the listener of each surface of a record to null: grid, encoder, arc, button strip, display.
void DetachSurfaces(const ControllerDeviceRecord& record);
}  // namespace kelvaro
