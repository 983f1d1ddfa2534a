// The editor's top-level frame and its window.
#include "platform/visage/ApplicationEditor.h"

#include "platform/visage/FrameRenderer.h"

#include <algorithm>
#include <utility>

namespace visage
{
ApplicationEditor::ApplicationEditor() : Frame("applicationEditor"), host_(*this) {}

// The window was opened on this frame, so it goes first, while host_, onResize and the Frame base
// still exist.
ApplicationEditor::~ApplicationEditor() { window_.reset(); }

// Nothing here compares the minimum with the maximum; where they conflict, the clamps below let
// the minimum win.
void ApplicationEditor::setMinimumDimensions(float width, float height)
{
  minWidth_ = std::max(width, 1.0f);
  minHeight_ = std::max(height, 1.0f);
  if (window_)
    window_->setSizeLimits(minWidth_, minHeight_, maxWidth_, maxHeight_);
}

void ApplicationEditor::setMaximumDimensions(float width, float height)
{
  maxWidth_ = std::max(width, 1.0f);
  maxHeight_ = std::max(height, 1.0f);
  if (window_)
    window_->setSizeLimits(minWidth_, minHeight_, maxWidth_, maxHeight_);
}

bool ApplicationEditor::show(float width, float height, const std::string& title, std::string* error)
{
  WindowOptions options;
  options.title = title;
  options.width = width;
  options.height = height;
  return show(std::move(options), error);
}

bool ApplicationEditor::show(WindowOptions options, std::string* error)
{
  // The old window goes before the new one opens, so a failed open leaves window_ null instead of
  // keeping the previous window.
  window_.reset();
  // std::clamp needs a lower bound no greater than the upper one, so the upper bound is raised
  // when needed: minimum 800 and maximum 600 give a width of 800.
  options.width = std::clamp(options.width, minWidth_, std::max(minWidth_, maxWidth_));
  options.height = std::clamp(options.height, minHeight_, std::max(minHeight_, maxHeight_));
  options.minWidth = minWidth_;
  options.minHeight = minHeight_;
  options.maxWidth = maxWidth_;
  options.maxHeight = maxHeight_;
  // A parent set by the caller is dropped, since embedding goes through showEmbedded.
  options.parent = 0;
  window_ = Window::open(*this, options, error);
  return window_ != nullptr;
}

bool ApplicationEditor::showEmbedded(unsigned long parentWindow, float width, float height, std::string* error)
{
  window_.reset();
  WindowOptions options;
  options.title = name();
  options.width = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
  options.height = std::clamp(height, minHeight_, std::max(minHeight_, maxHeight_));
  options.minWidth = minWidth_;
  options.minHeight = minHeight_;
  options.maxWidth = maxWidth_;
  options.maxHeight = maxHeight_;
  options.parent = parentWindow;
  window_ = Window::open(*this, options, error);
  return window_ != nullptr;
}

void ApplicationEditor::close() { window_.reset(); }

void ApplicationEditor::setWindowSize(float width, float height)
{
  width = std::clamp(width, minWidth_, std::max(minWidth_, maxWidth_));
  height = std::clamp(height, minHeight_, std::max(minHeight_, maxHeight_));
  // An open window gets the size request and the frame's bounds are not set here; without one the
  // frame takes the size directly, at 0, 0.
  if (window_)
    window_->setLogicalSize(width, height);
  else
    setBounds(0, 0, width, height);
}

void ApplicationEditor::resized()
{
  if (onResize)
    onResize(width(), height());
}

Image ApplicationEditor::renderToImage()
{
  return renderFrameToImage(*this, window_ ? window_->dpiScale() : host_.dpiScale());
}

}  // namespace visage
