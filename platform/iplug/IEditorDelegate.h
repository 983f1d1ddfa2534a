// Editor side of the plug-in: open/close notifications, the background draw hook, editor size and limits.
#pragma once

#include "platform/iplug/Config.h"

namespace visage
{
class ApplicationEditor;
class Canvas;
}  // namespace visage

namespace iplug
{
// All of it runs on the UI thread.
class IEditorDelegate
{
public:
  explicit IEditorDelegate(const Config& config);
  virtual ~IEditorDelegate() = default;

  // After the window and its application editor exist; before they are destroyed.
  virtual void OnUIOpen() {}
  virtual void OnUIClose() {}
  // Drawn under the editor's frames while the window draws.
  virtual void DrawEditorBackground(visage::Canvas& canvas) {}
  // The host or the window manager resized the parent window: records the new size within the limits.
  virtual void OnParentWindowResize(int width, int height);

  int GetEditorWidth() const { return mWidth; }
  int GetEditorHeight() const { return mHeight; }
  int GetMinEditorWidth() const { return mMinWidth; }
  int GetMaxEditorWidth() const { return mMaxWidth; }
  int GetMinEditorHeight() const { return mMinHeight; }
  int GetMaxEditorHeight() const { return mMaxHeight; }
  // Limits width and height to the configured range; returns whether the size changed.
  bool SetEditorSize(int width, int height);

  // The top-level frame of the open window, into which OnUIOpen puts the editor; null while no window is open.
  // The wrapper sets it before OnUIOpen and clears it after OnUIClose.
  visage::ApplicationEditor* GetApplicationEditor() const { return mApplicationEditor; }
  void SetApplicationEditor(visage::ApplicationEditor* editor) { mApplicationEditor = editor; }

private:
  visage::ApplicationEditor* mApplicationEditor = nullptr;
  int mWidth;
  int mHeight;
  int mMinWidth;
  int mMaxWidth;
  int mMinHeight;
  int mMaxHeight;
};
}  // namespace iplug
