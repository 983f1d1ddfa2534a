// The editor's slot in the plug-in: the editor built through the instance's factory when the window opens, taken
// down when it closes, and handed each part of the display snapshot the plug-in publishes.
#include "core/TessaloomV2.h"

void TessaloomV2::OnUIOpen()
{
  if (GetApplicationEditor() == nullptr || mEditorFactory == nullptr)
    return;
  SampleSwapLock::SharedHold hold(mSamples.Lock());
  // A second opening without a close replaces the editor.
  mEditor.reset();
  mEditor = mEditorFactory(*this);
  if (!mEditor)
    return;
  // Built from the values as they stand.
  mShownParams.ShowAll(*this);
  RefreshPresetStripLabel();
}

void TessaloomV2::OnUIClose()
{
  mEditor.reset();
  mHost.EditorClosed();
}

void TessaloomV2::ShowDisplay(uint32_t parts)
{
  if (!mEditor)
    return;
  if ((parts & kDisplayAllValues) != 0)
    mShownParams.ShowAll(*this);
  mEditor->ShowDisplay(parts);
}
