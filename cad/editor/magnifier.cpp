/*
 * Hands every caller the same settings object, created on first use.
 */
#include "editor/magnifier.h"

vdMagnifier& vdMagnifierSettings() {
  static vdMagnifier m;
  return m;
}
