// Editor opening and closing: the editor built into the framework's application editor, the plug-in's callbacks
// installed into it, the preset strip's stepping and label, and the status banner the plug-in reports through.
#include "core/TessaloomV2.h"

#include "controllers/PluginControllers.h"
#include "core/EditorPluginLink.h"
#include "engine/modulation/ModulationEngine.h"
#include "platform/os/ClipboardPaste.h"
#include "platform/os/FileDialogs.h"
#include "platform/visage/ApplicationEditor.h"
#include "storage/load/ImportLog.h"
#include "ui/editor/TessaloomEditor.h"
#include "ui/panels/MorphSettingsPopup.h"
#include "ui/panels/PresetStrip.h"

#include <cstdio>
#include <exception>

// Builds the editor when the window opens, takes it down when it closes, and carries the user's
// preset actions to the preset library and the file dialogs. Opening fills the new editor with the
// plug-in's present state and installs callbacks that lead back here; these can fire after a
// close, so the ones that touch the editor test mEditor first. Loads and saves report failure
// through ShowEditorBanner, which works with or without an editor. File dialogs hand their result
// to the UI inbox, and the load or save happens when that posted action runs.
void TessaloomV2::OnUIOpen()
{
  visage::ApplicationEditor* app = GetApplicationEditor();
  if (app == nullptr)
    return;
  SampleSwapLock::SharedHold hold(mSampleLock);
  ClearWaveformFeed();
  if (!mEditorLink)
    mEditorLink = std::make_unique<EditorPluginLink>(*this);
  // A second opening without a close replaces the editor.
  if (mEditor)
    app->removeChild(mEditor.get());
  mEditor.reset();
  mEditor = std::make_unique<TessaloomUI::TessaloomEditor>(mEditorLink.get(), &ApplyModCurve);
  TessaloomUI::TessaloomEditor& editor = *mEditor;
  editor.readClipboardFilePath = os::getClipboardFilePath;
  editor.createAboutDialog();
  editor.standalone = IsStandalone();
  editor.cautionDismissed = true;
  editor.onCautionDismissed = [] {};

  // The handler belongs to the application editor, not to this editor, so it looks mEditor up on
  // each call instead of holding a reference, and OnUIClose removes it.
  app->onResize = [this](float width, float height) {
    if (mEditor)
      mEditor->setBounds(0.f, 0.f, width, height);
  };
  app->addChild(&editor, true);
  // The resize handler serves later changes of size; the size the window already has must be
  // applied here.
  editor.setBounds(0.f, 0.f, app->width(), app->height());

  editor.refreshAll();
  if (!mDisplayedFileName.empty())
    editor.setWaveformFileName(mDisplayedFileName);
  SyncSelectionsToEditor();

  InstallPresetStripCallbacks();
  RefreshPresetStripLabel();

  editor.onMorphTarget = [this](int layer, int target, bool on) {
    if (layer < 0 || layer > 1 || target < 0 || target >= kMacroDestinationCount)
      return;
    LayerMacro& macro = mMacros[size_t(layer)];
    // A switch already in the wanted position stops here, so repeating a choice does not mark the
    // state as changed.
    if (macro.Target(target) == on)
      return;
    macro.SetTarget(target, on);
    mStateRevision.fetch_add(1, std::memory_order_relaxed);
    mStateDirty.store(true);
  };
  // The editor keeps its own copy of the switches, filled here from the macros. This has to come
  // before the morph settings popup loads, since the popup is given that copy.
  for (int layer = 0; layer < 2; ++layer)
    for (int target = 0; target < kMacroDestinationCount; ++target)
      editor.morphTargets[size_t(layer)][size_t(target)] = mMacros[size_t(layer)].Target(target);

  editor.onLearn = [this](const std::string& paramId) {
    // The engine is looked up at each click, and without one the click does nothing.
    ControllerBindingEngine* engine = mControllers ? mControllers->engine() : nullptr;
    if (engine == nullptr)
      return;
    // Learning ends when a controller moves, which may be after the editor has closed, hence the
    // test before the redraw.
    engine->beginLearn(paramId, [this](const kelvaro::Binding&) {
      if (mEditor)
        mEditor->redraw();
    });
  };
  editor.assignLearnTargets();
  InstallControllersPanel();
  // The morph settings popup opens on the edited layer's switches.
  if (auto* popup = dynamic_cast<TessaloomUI::MorphSettingsPopup*>(editor.morphSettingsPopup))
    popup->load(mEngine.EditedLayer(), editor.morphTargets[size_t(mEngine.EditedLayer())]);
}

// The editor is taken out of its parent before it is destroyed, so the parent never holds a child
// that is gone. Without an application editor it is still destroyed.
void TessaloomV2::OnUIClose()
{
  if (mEditor)
  {
    if (visage::ApplicationEditor* app = GetApplicationEditor())
    {
      app->removeChild(mEditor.get());
      app->onResize = nullptr;
    }
  }
  mEditor.reset();
  ClearWaveformFeed();
  mControllers->panel = {};
}

// With no editor open the message goes to standard error, so callers need not check for one.
void TessaloomV2::ShowEditorBanner(const std::string& prefix, const std::string& message)
{
  if (!mEditor)
  {
    std::fprintf(stderr, "[Tessaloom] %s%s\n", prefix.c_str(), message.c_str());
    return;
  }
  mEditor->showLoadError(message);
  mEditor->bannerPrefix = prefix;
}

void TessaloomV2::InstallPresetStripCallbacks()
{
  auto* strip = mEditor ? dynamic_cast<TessaloomUI::PresetStrip*>(mEditor->presetStrip) : nullptr;
  if (strip == nullptr)
    return;
  // Each handler reports a failure on the banner; nothing it throws leaves it.
  auto guarded = [this](auto&& action) {
    // The action is captured by copy because the handler lives on in the strip after this function
    // has returned.
    return [this, action] {
      try
      {
        action();
      }
      catch (const std::exception& e)
      {
        ShowEditorBanner("Couldn't load: ", e.what());
      }
      catch (...)
      {
        ShowEditorBanner("Couldn't load: ", "unexpected error");
      }
    };
  };
  strip->onPrevious = guarded([this] { StepPreset(-1); });
  strip->onNext = guarded([this] { StepPreset(1); });
  // Not wrapped like the others: SaveCurrentPreset catches its own exceptions and reports them as
  // a failed save, where the wrapper would call them a failed load.
  strip->onSave = [this] { SaveCurrentPreset(); };
  strip->onOpenMenu = guarded([this] { ShowPresetMenu(); });
  // Reverting loads the selected preset's file again. With nothing selected there is nothing to go
  // back to, and the handler does nothing.
  strip->onRevert = guarded([this] {
    const int32_t index = mPresetLibrary.CurrentIndex();
    if (index < 0)
      return;
    // The load refreshes the editor when it is applied.
    const bool started = mPresetLibrary.LoadPresetAt(index, [this](const std::string& path) {
      return LoadPresetFile(path);
    });
    if (!started)
      if (const auto entry = mPresetLibrary.CurrentEntry())
        ShowEditorBanner("Couldn't load: ", entry->name);
  });
}

// The idle tick calls this too, so the name and the modified mark follow the library without each
// change having to announce itself.
void TessaloomV2::RefreshPresetStripLabel()
{
  auto* strip = mEditor ? dynamic_cast<TessaloomUI::PresetStrip*>(mEditor->presetStrip) : nullptr;
  if (strip == nullptr)
    return;
  strip->setPresetName(mPresetLibrary.CurrentPresetName());
  strip->setModified(mPresetLibrary.IsModified());
}

// Steps wrap at both ends: with five presets, next from 4 gives 0, and previous from 0 gives (0 -
// 1 + 5) % 5 = 4. An empty library returns early, which also keeps the remainder from dividing by
// zero.
void TessaloomV2::StepPreset(int direction)
{
  const int32_t n = mPresetLibrary.Count();
  if (n <= 0)
    return;
  const int32_t from = mPresetLibrary.CurrentIndex();
  // From no selection (-1) the remainder keeps the dividend's sign: next gives 0, previous gives n - 2.
  LoadPresetIndex(direction < 0 ? (from - 1 + n) % n : (from + 1) % n);
}

void TessaloomV2::LoadPresetIndex(int32_t index)
{
  // The index is checked against this copy of the list, not against the count StepPreset saw, so a
  // list that has shrunk in between ends in a quiet return.
  const std::vector<PresetEntry> entries = mPresetLibrary.Entries();
  if (index < 0 || size_t(index) >= entries.size())
    return;
  const PresetEntry entry = entries[size_t(index)];
  // The entry is selected, and the editor refreshed, only once the load is applied: a failed load keeps the
  // previous selection and label, so the strip never names a preset that is not loaded.
  if (!LoadPresetFile(entry.path))
    ShowEditorBanner("Couldn't load: ", entry.name);
}

// Overwrites the selected preset when it is the user's own. A factory preset, or no selection,
// goes to SavePresetAs, so a factory file is not written over from here.
void TessaloomV2::SaveCurrentPreset()
{
  try
  {
    if (const auto entry = mPresetLibrary.CurrentEntry(); entry && !entry->isFactory)
    {
      if (!SavePresetFile(entry->path))
        ShowEditorBanner("Couldn't save: ", entry->name);
      // Returns after a failed write as well: the banner reports it, and no dialog opens in its
      // place.
      return;
    }
    SavePresetAs();
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't save: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't save: ", "unexpected error");
  }
}

void TessaloomV2::SavePresetAs()
{
  try
  {
    if (!os::FileDialogHelperAvailable())
    {
      ShowEditorBanner("No file dialog: ", "install zenity or kdialog");
      return;
    }
    // The folders are created first because the dialog is told to start in the user bank.
    mPresetLibrary.EnsureFolders();
    // The callback holds its own share of the inbox, which therefore lasts as long as the callback
    // does.
    std::shared_ptr<UiInbox> inbox = mUiInbox;
    os::savePresetFileDialog(
      [inbox, this](const char* path) {
        // A null or empty path means no file was chosen, so nothing is saved and no banner
        // appears.
        if (path == nullptr || *path == '\0')
          return;
        // The path is copied into a string because the posted action runs later and cannot count
        // on the dialog's pointer still being valid.
        inbox->Post([this, chosen = std::string(path)] {
          if (!SavePresetFile(chosen))
            ShowEditorBanner("Couldn't save: ", chosen);
        });
      },
      mPresetLibrary.UserBankFolder());
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't save: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't save: ", "unexpected error");
  }
}

// Follows the same path as SavePresetAs: the dialog's callback only posts, and the load runs from
// the inbox. The file need not be in the library, so a failure names the chosen path instead of a
// preset.
void TessaloomV2::OpenPresetFromDialog()
{
  try
  {
    if (!os::FileDialogHelperAvailable())
    {
      ShowEditorBanner("No file dialog: ", "install zenity or kdialog");
      return;
    }
    std::shared_ptr<UiInbox> inbox = mUiInbox;
    os::openPresetFileDialog([inbox, this](const char* path) {
      if (path == nullptr || *path == '\0')
        return;
      inbox->Post([this, chosen = std::string(path)] {
        if (!LoadPresetFile(chosen))
          ShowEditorBanner("Couldn't load: ", chosen);
      });
    });
  }
  catch (const std::exception& e)
  {
    ShowEditorBanner("Couldn't load: ", e.what());
  }
  catch (...)
  {
    ShowEditorBanner("Couldn't load: ", "unexpected error");
  }
}
