/*
 * Keeps one lazily built settings record and formats print figures.
 */
#include "dialogs/print_job.h"

#include "db/file_utils.h"

vdPrintJob& vdPrintJobSettings() {
  static vdPrintJob j;
  return j;
}

std::string vdDlgNum4(double v) { return vdNumToStr(v, 4, true, 0, '.'); }
