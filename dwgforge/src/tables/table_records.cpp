/*
 * Fills in one dimension style by hand, on top of the zeros a plain DimStyleRecord starts with.
 */
#include "tables/table_records.h"

namespace dwgforge {

DimStyleRecord DimStyleRecord::standard() {
  // Handles stay kNoHandle, so the style is tied to its text style by name alone.
  DimStyleRecord d;
  d.name = "Standard";
  d.dimpost = "<>";
  d.text_style_name = "Standard";
  d.dimscale = 1.0;
  d.dimasz = 0.18;
  d.dimexo = 0.625;
  d.dimdli = 3.75;
  d.dimexe = 1.25;
  d.dimfxl = 1.0;
  d.dimjogang = 0.7853981633974483;  // pi / 4
  d.dimtxt = 0.18;
  d.dimcen = 0.09;
  d.dimaltf = 25.4;
  d.dimlfac = 1.0;
  d.dimtfac = 1.0;
  d.dimgap = 0.625;
  d.dimtad = 1;
  d.dimzin = 8;
  d.dimaltd = 3;
  d.dimsah = 1;
  d.dimunit = 2;
  d.dimdec = 2;
  d.dimtdec = 2;
  d.dimaltu = 2;
  d.dimalttd = 3;
  d.dimlunit = 2;
  d.dimdsep = '.';
  d.dimtzin = 8;
  d.dimatfit = 3;
  d.dimlwd = -2;
  d.dimlwe = -2;
  return d;
}

}  // namespace dwgforge
