// What a physical controller offers: grids of lit keys, banks of encoders, arc rings, button strips and text
// displays. A driver implements one or more; each surface reports input to one listener it does not own.
#pragma once

#include "controllers/kelvaro/ControllerEvents.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvaro
{
class GridSurface
{
public:
  struct Info
  {
    int width = 0;
    int height = 0;
  };
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void onGridKey(const GridKeyEvent& event) = 0;
    virtual void onConnected(Info info) = 0;
    virtual void onDisconnected() = 0;
  };

  virtual ~GridSurface() = default;
  virtual Info info() const = 0;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  virtual void setLed(GridPoint point, uint32_t colour) = 0;
  virtual void setAll(uint32_t colour) = 0;
  virtual void setRow(int y, const std::vector<uint32_t>& colours) = 0;
  virtual void setRows(const std::vector<std::vector<uint32_t>>& rows) = 0;
  // Sends every 8 x 8 block written since the last flush.
  virtual void flush() = 0;
};

class EncoderSurface
{
public:
  struct Info
  {
    int encoderCount = 0;
    int bankCount = 0;
  };
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void onEncoderEvent(const EncoderEvent& event) = 0;
    virtual void onConnected(Info info) = 0;
    virtual void onDisconnected() = 0;
  };

  virtual ~EncoderSurface() = default;
  virtual Info info() const = 0;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  virtual void setValue(EncoderAddress address, float value, uint32_t colour) = 0;
  virtual void setAuxValue(EncoderAddress address, int value) = 0;
  // Sends what differs from what was last sent, for the current bank only.
  virtual void flush() = 0;
  // Answers the bank now current.
  virtual int setBank(int bank) = 0;
  virtual int currentBank() const = 0;
};

class ArcSurface
{
public:
  static constexpr int kLedsPerRing = 64;

  struct Info
  {
    int ringCount = 0;
    int ledsPerRing = 0;
  };
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void onArcEvent(const ArcEvent& event) = 0;
    virtual void onConnected(Info info) = 0;
    virtual void onDisconnected() = 0;
  };

  virtual ~ArcSurface() = default;
  virtual Info info() const = 0;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  virtual void setLed(int ring, int index, uint8_t level) = 0;
  virtual void setRing(int ring, const LevelMap& levels) = 0;
  virtual void setRingAll(int ring, uint8_t level) = 0;
  // Sends every ring written since the last flush.
  virtual void flush() = 0;
};

// No driver of this system has one; sessions still serve it.
class ButtonStripSurface
{
public:
  struct Info
  {
    int buttonCount = 0;
  };
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void onButtonEvent(const ButtonEvent& event) = 0;
    virtual void onConnected(Info info) = 0;
    virtual void onDisconnected() = 0;
  };

  virtual ~ButtonStripSurface() = default;
  virtual Info info() const = 0;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  virtual void setLed(int index, uint32_t colour) = 0;
  virtual void flush() = 0;
};

// No driver of this system has one; sessions still serve it.
class DisplaySurface
{
public:
  class Listener
  {
  public:
    virtual ~Listener() = default;
    virtual void onDisplayConnected() = 0;
    virtual void onDisplayDisconnected() = 0;
  };

  virtual ~DisplaySurface() = default;
  virtual void setListener(Listener* listener) = 0;
  virtual Listener* listener() const = 0;
  virtual void clear() = 0;
  virtual void setLine(int line, const std::string& text) = 0;
  virtual void flush() = 0;
};
}  // namespace kelvaro
