// The root's own edits: the single-value setters its popups and panels use, each ending in the host-gesture
// triple, and its buttons.
#include "ui/editor/TessaloomEditor.h"

#include "ui/controls/Button.h"
#include "ui/editor/attachments/ParamAttachment.h"

namespace TessaloomUI
{
// Edits made by the editor itself pass through here: a plain value is converted to the parameter's
// normalized form and goes out as one gesture. Without a plug-in, reads give 0 and writes do
// nothing.
double TessaloomEditor::param(int index) const { return plugin_ != nullptr ? plugin_->paramValue(index) : 0.0; }

void TessaloomEditor::sendGesture(int parameter, double normalizedValue)
{
  if (plugin_ != nullptr)
    TessaloomUI::sendGesture(*plugin_, parameter, normalizedValue);
}

void TessaloomEditor::setParameterFromUI(int parameter, double plainValue)
{
  if (plugin_ == nullptr || !plugin_->hasParam(parameter))
    return;
  sendGesture(parameter, plugin_->toNormalized(parameter, plainValue));
}

void TessaloomEditor::setEitherParameterFromUI(int layer, int parameterLayer0, int parameterLayer1, double plainValue)
{
  // Any nonzero layer counts as the second one, so a layer of 2 also writes parameterLayer1.
  const int parameter = layer != 0 ? parameterLayer1 : parameterLayer0;
  if (plugin_ == nullptr || !plugin_->hasParam(parameter))
    return;
  // Unlike setParameterFromUI, this path passes the normalized value through clampUnit before
  // sending it.
  sendGesture(parameter, clampUnit(plugin_->toNormalized(parameter, plainValue)));
}

Button* TessaloomEditor::makeButton(const std::string& label, std::function<void()> onClick)
{
  auto button = std::make_unique<Button>();
  button->label = label;
  button->setOnClick(std::move(onClick));
  return adopt(std::move(button));
}
}  // namespace TessaloomUI
