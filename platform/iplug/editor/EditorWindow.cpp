// The editor window shared by the wrappers.
#include "platform/iplug/editor/EditorWindow.h"

#include "platform/iplug/IdleTimer.h"

#include <cmath>
#include <utility>

namespace iplug
{
namespace
{
int Rounded(float length) { return static_cast<int>(std::lround(length)); }
}  // namespace

// The window's top-level frame: draws the plug-in's editor background, reports resizes to the plug-in once its
// editor is open, and offers the keys no frame inside took to the wrapper.
class EditorWindow::Root final : public visage::ApplicationEditor
{
public:
  explicit Root(EditorWindow& owner) : mOwner(owner) { setAcceptsKeystrokes(true); }
  bool uiOpen = false;
  // Once the UI has closed the plug-in may be gone while the window stays.
  bool uiClosed = false;

  void draw(visage::Canvas& canvas) override
  {
    if (!uiClosed)
      mOwner.mPlug.DrawEditorBackground(canvas);
  }
  void resized() override
  {
    if (uiOpen)
      mOwner.mPlug.OnParentWindowResize(Rounded(width()), Rounded(height()));
    ApplicationEditor::resized();
  }
  bool keyPress(const visage::KeyEvent& e) override { return mOwner.onUnhandledKey && mOwner.onUnhandledKey(e); }

private:
  EditorWindow& mOwner;
};

EditorWindow::EditorWindow(IPlugAPIBase& plug, std::function<void()> idle) : mPlug(plug), mIdle(std::move(idle)) {}

EditorWindow::~EditorWindow() { Close(); }

visage::ApplicationEditor* EditorWindow::Editor() { return mRoot.get(); }

visage::Window* EditorWindow::Window() { return mRoot ? mRoot->window() : nullptr; }

std::unique_ptr<EditorWindow::Root> EditorWindow::MakeRoot()
{
  auto root = std::make_unique<Root>(*this);
  root->setMinimumDimensions(static_cast<float>(mPlug.GetMinEditorWidth()),
                             static_cast<float>(mPlug.GetMinEditorHeight()));
  root->setMaximumDimensions(static_cast<float>(mPlug.GetMaxEditorWidth()),
                             static_cast<float>(mPlug.GetMaxEditorHeight()));
  return root;
}

bool EditorWindow::OpenTopLevel(visage::WindowOptions options, std::string* error)
{
  Close();
  auto root = MakeRoot();
  // Shown once the editor is built: a window on the screen is one that draws and answers (a stop request among
  // the rest) from its event loop, not one still being filled.
  options.mapAtOnce = false;
  if (!root->show(std::move(options), error))
    return false;
  mRoot = std::move(root);
  Opened(true);
  mRoot->window()->map();
  return true;
}

bool EditorWindow::OpenEmbedded(unsigned long parent, float width, float height, std::string* error,
                                const std::function<bool(visage::Window&)>& ready)
{
  Close();
  auto root = MakeRoot();
  if (!root->showEmbedded(parent, width, height, error))
    return false;
  if (ready && !ready(*root->window()))
  {
    root->close();
    return false;
  }
  mRoot = std::move(root);
  Opened(false);
  return true;
}

void EditorWindow::Opened(bool takeFocus)
{
  mPlug.SetApplicationEditor(mRoot.get());
  mRoot->uiOpen = true;
  mPlug.OnParentWindowResize(Rounded(mRoot->width()), Rounded(mRoot->height()));
  mPlug.OnUIOpen();
  if (takeFocus)
    mRoot->requestKeyboardFocus();
  if (mIdle)
    mIdleTimer = mRoot->window()->startTimer(static_cast<double>(kIdleTimerPeriod.count()), [this] { mIdle(); });
}

void EditorWindow::Close()
{
  if (!mRoot)
    return;
  CloseUI();
  mRoot->close();
  mRoot.reset();
}

void EditorWindow::CloseUI()
{
  if (!mRoot || !mRoot->uiOpen)
    return;
  if (visage::Window* window = mRoot->window(); window && mIdleTimer != 0)
    window->stopTimer(mIdleTimer);
  mIdleTimer = 0;
  mPlug.OnUIClose();
  mRoot->uiOpen = false;
  mRoot->uiClosed = true;
  mPlug.SetApplicationEditor(nullptr);
}
}  // namespace iplug
