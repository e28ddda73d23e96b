#include "editor/editor_context.h"

vdEditorContext& vdEditing() {
  // Never destroyed, like the engine's own context: drawings may still be regenerated or
  // forgotten while the process ends.
  static vdEditorContext* const editing = new vdEditorContext;
  return *editing;
}
