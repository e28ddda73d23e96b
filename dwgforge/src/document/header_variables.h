// The header variables of a drawing: one field per DXF header variable, named after
// the variable in lower case without the "$" ("$DIMFIT" and "$DIMATFIT" share
// dimfit), holding the values of a new document; beside them the handle references
// that the readers and the consistency pass keep pointing at the right records.
#pragma once
#include <cstdint>
#include <string>

#include "model/color.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge {

struct HeaderVariables {
  Handle handseed = 1;  // $HANDSEED: above every handle in use
  std::string dwgcodepage = "ANSI_1252";  // $DWGCODEPAGE
  double cameraheight = 0;  // $CAMERAHEIGHT
  double cannoscalevalue = 1.0;  // $CANNOSCALEVALUE
  double celtscale = 1.0;  // $CELTSCALE
  double chamfera = 0;  // $CHAMFERA
  double chamferb = 0;  // $CHAMFERB
  double chamferc = 0;  // $CHAMFERC
  double chamferd = 0;  // $CHAMFERD
  double cmlscale = 1.0;  // $CMLSCALE
  double dimaltf = 25.4;  // $DIMALTF
  double dimaltrnd = 0;  // $DIMALTRND
  double dimasz = 0.18;  // $DIMASZ
  double dimcen = 0.09;  // $DIMCEN
  double dimdle = 0;  // $DIMDLE
  double dimdli = 0.38;  // $DIMDLI
  double dimexe = 0.18;  // $DIMEXE
  double dimexo = 0.0625;  // $DIMEXO
  double dimgap = 0.09;  // $DIMGAP
  double dimlfac = 1.0;  // $DIMLFAC
  double dimrnd = 0;  // $DIMRND
  double dimscale = 1.0;  // $DIMSCALE
  double dimtfac = 1.0;  // $DIMTFAC
  double dimtm = 0;  // $DIMTM
  double dimtp = 0;  // $DIMTP
  double dimtsz = 0;  // $DIMTSZ
  double dimtvp = 0;  // $DIMTVP
  double dimtxt = 0.18;  // $DIMTXT
  double elevation = 0;  // $ELEVATION
  double facetres = 0.5;  // $FACETRES
  double filletrad = 0;  // $FILLETRAD
  double latitude = 37.795;  // $LATITUDE
  double lenslength = 50.0;  // $LENSLENGTH
  double loftang1 = 1.5707963267948966;  // $LOFTANG1
  double loftang2 = 1.5707963267948966;  // $LOFTANG2
  double loftmag1 = 0;  // $LOFTMAG1
  double loftmag2 = 0;  // $LOFTMAG2
  double longitude = -122.394;  // $LONGITUDE
  double ltscale = 1.0;  // $LTSCALE
  double northdirection = 0;  // $NORTHDIRECTION
  double pdsize = 0;  // $PDSIZE
  double pelevation = 0;  // $PELEVATION
  double plinewid = 0;  // $PLINEWID
  double psvpscale = 0;  // $PSVPSCALE
  double shadowplanelocation = 0;  // $SHADOWPLANELOCATION
  double sketchinc = 0.1;  // $SKETCHINC
  double stepsize = 6.0;  // $STEPSIZE
  double stepspersec = 2.0;  // $STEPSPERSEC
  double tdcreate = 0;  // $TDCREATE
  double tdindwg = 0;  // $TDINDWG
  double tducreate = 0;  // $TDUCREATE
  double tdupdate = 0;  // $TDUPDATE
  double tdusrtimer = 0;  // $TDUSRTIMER
  double tduupdate = 0;  // $TDUUPDATE
  double textsize = 2.5;  // $TEXTSIZE
  double thickness = 0;  // $THICKNESS
  double tracewid = 0.05;  // $TRACEWID
  double userr1 = 0;  // $USERR1
  double userr2 = 0;  // $USERR2
  double userr3 = 0;  // $USERR3
  double userr4 = 0;  // $USERR4
  double userr5 = 0;  // $USERR5
  double viewtwist = 0;  // $VIEWTWIST
  double angbase = 0;  // $ANGBASE
  double sktolerance = 0.5;  // $SKTOLERANCE
  std::int16_t angdir = 0;  // $ANGDIR
  std::int16_t attmode = 1;  // $ATTMODE
  std::int16_t aunits = 0;  // $AUNITS
  std::int16_t auprec = 0;  // $AUPREC
  std::int16_t celweight = -1;  // $CELWEIGHT
  std::int16_t cepsntype = 0;  // $CEPSNTYPE
  std::int16_t cmljust = 0;  // $CMLJUST
  std::int16_t coords = 2;  // $COORDS
  std::int16_t dgnframe = 0;  // $DGNFRAME
  std::int16_t dimadec = 0;  // $DIMADEC
  std::int16_t dimaltd = 2;  // $DIMALTD
  std::int16_t dimalttd = 4;  // $DIMALTTD
  std::int16_t dimalttz = 0;  // $DIMALTTZ
  std::int16_t dimaltu = 2;  // $DIMALTU
  std::int16_t dimaltz = 0;  // $DIMALTZ
  std::int16_t dimassoc = 2;  // $DIMASSOC
  std::int16_t dimaunit = 0;  // $DIMAUNIT
  std::int16_t dimazin = 0;  // $DIMAZIN
  std::int16_t dimdec = 4;  // $DIMDEC
  std::int16_t dimfit = 3;  // $DIMFIT
  std::int16_t dimfrac = 0;  // $DIMFRAC
  std::int16_t dimjust = 0;  // $DIMJUST
  std::int16_t dimlunit = 2;  // $DIMLUNIT
  std::int16_t dimlwd = -2;  // $DIMLWD
  std::int16_t dimlwe = -2;  // $DIMLWE
  std::int16_t dimtad = 0;  // $DIMTAD
  std::int16_t dimtdec = 4;  // $DIMTDEC
  std::int16_t dimtmove = 0;  // $DIMTMOVE
  std::int16_t dimtolj = 1;  // $DIMTOLJ
  std::int16_t dimtzin = 0;  // $DIMTZIN
  std::int16_t dimzin = 0;  // $DIMZIN
  std::int16_t dragmode = 2;  // $DRAGMODE
  std::int16_t dwfframe = 2;  // $DWFFRAME
  std::int16_t endcaps = 0;  // $ENDCAPS
  std::int16_t halogap = 0;  // $HALOGAP
  std::int16_t hidetext = 1;  // $HIDETEXT
  std::int16_t indexctl = 0;  // $INDEXCTL
  std::int16_t insunits = 0;  // $INSUNITS
  std::int16_t intersectioncolor = 257;  // $INTERSECTIONCOLOR
  std::int16_t intersectiondisplay = 0;  // $INTERSECTIONDISPLAY
  std::int16_t isolines = 4;  // $ISOLINES
  std::int16_t joinstyle = 0;  // $JOINSTYLE
  std::int16_t loftnormals = 1;  // $LOFTNORMALS
  std::int16_t loftparam = 7;  // $LOFTPARAM
  std::int16_t lunits = 2;  // $LUNITS
  std::int16_t luprec = 4;  // $LUPREC
  std::int16_t maxactvp = 64;  // $MAXACTVP
  std::int16_t measurement = 1;  // $MEASUREMENT
  std::int16_t obscolor = 257;  // $OBSCOLOR
  std::int16_t obsltype = 0;  // $OBSLTYPE
  std::int16_t pdmode = 0;  // $PDMODE
  std::int16_t pickstyle = 1;  // $PICKSTYLE
  std::int16_t proxygraphics = 0;  // $PROXYGRAPHICS
  std::int16_t pucsorthoview = 0;  // $PUCSORTHOVIEW
  std::int16_t shadedge = 3;  // $SHADEDGE
  std::int16_t shadedif = 70;  // $SHADEDIF
  std::int16_t sortents = 127;  // $SORTENTS
  std::int16_t splinesegs = 8;  // $SPLINESEGS
  std::int16_t splinetype = 6;  // $SPLINETYPE
  std::int16_t surftab1 = 6;  // $SURFTAB1
  std::int16_t surftab2 = 6;  // $SURFTAB2
  std::int16_t surftype = 6;  // $SURFTYPE
  std::int16_t surfu = 6;  // $SURFU
  std::int16_t surfv = 6;  // $SURFV
  std::int16_t textqlty = 50;  // $TEXTQLTY
  std::int16_t treedepth = 3020;  // $TREEDEPTH
  std::int16_t ucsorthoview = 0;  // $UCSORTHOVIEW
  std::int16_t useri1 = 0;  // $USERI1
  std::int16_t useri2 = 0;  // $USERI2
  std::int16_t useri3 = 0;  // $USERI3
  std::int16_t useri4 = 0;  // $USERI4
  std::int16_t useri5 = 0;  // $USERI5
  std::int16_t xclipframe = 2;  // $XCLIPFRAME
  std::int16_t showhist = 1;  // $SHOWHIST
  std::uint8_t solidhist = 0;  // $SOLIDHIST, the byte as stored
  std::int16_t skpoly = 0;  // $SKPOLY
  std::int32_t osmode = 0;  // $OSMODE
  std::int32_t timezone = -8000;  // $TIMEZONE
  std::int64_t requiredversions = 0;  // $REQUIREDVERSIONS
  bool attdia = true;  // $ATTDIA
  bool attreq = true;  // $ATTREQ
  bool blipmode = false;  // $BLIPMODE
  bool delobj = true;  // $DELOBJ
  bool dimalt = false;  // $DIMALT
  bool dimaso = true;  // $DIMASO
  bool dimlim = false;  // $DIMLIM
  bool dimsah = false;  // $DIMSAH
  bool dimsd1 = false;  // $DIMSD1
  bool dimsd2 = false;  // $DIMSD2
  bool dimse1 = false;  // $DIMSE1
  bool dimse2 = false;  // $DIMSE2
  bool dimsho = true;  // $DIMSHO
  bool dimsoxd = false;  // $DIMSOXD
  bool dimtih = true;  // $DIMTIH
  bool dimtix = false;  // $DIMTIX
  bool dimtofl = false;  // $DIMTOFL
  bool dimtoh = true;  // $DIMTOH
  bool dimtol = false;  // $DIMTOL
  bool dimupt = false;  // $DIMUPT
  bool dispsilh = true;  // $DISPSILH
  bool fillmode = true;  // $FILLMODE
  bool limcheck = false;  // $LIMCHECK
  bool mirrtext = false;  // $MIRRTEXT
  bool orthomode = false;  // $ORTHOMODE
  bool plimcheck = false;  // $PLIMCHECK
  bool plinegen = false;  // $PLINEGEN
  bool psltscale = true;  // $PSLTSCALE
  bool qtextmode = false;  // $QTEXTMODE
  bool regenmode = true;  // $REGENMODE
  bool splframe = false;  // $SPLFRAME
  bool tilemode = true;  // $TILEMODE
  bool usrtimer = true;  // $USRTIMER
  bool visretain = true;  // $VISRETAIN
  bool worldview = true;  // $WORLDVIEW
  bool cameradisplay = false;  // $CAMERADISPLAY
  bool extnames = true;  // $EXTNAMES
  bool lwdisplay = false;  // $LWDISPLAY
  bool olestartup = false;  // $OLESTARTUP
  bool pstylemode = true;  // $PSTYLEMODE
  bool xedit = true;  // $XEDIT
  Color cecolor{};  // $CECOLOR
  Color dimclrd = Color::by_block();  // $DIMCLRD
  Color dimclre = Color::by_block();  // $DIMCLRE
  Color dimclrt = Color::by_block();  // $DIMCLRT
  char dimdsep = '.';  // $DIMDSEP
  std::string cannoscale = "1:1";  // $CANNOSCALE
  std::string celtype = "ByLayer";  // $CELTYPE
  std::string clayer = "0";  // $CLAYER
  std::string cmleaderstyle = "Standard";  // $CMLEADERSTYLE
  std::string cmlstyle = "Standard";  // $CMLSTYLE
  std::string ctablestyle = "Standard";  // $CTABLESTYLE
  std::string dimapost{};  // $DIMAPOST
  std::string dimblk{};  // $DIMBLK
  std::string dimblk1{};  // $DIMBLK1
  std::string dimblk2{};  // $DIMBLK2
  std::string dimldrblk{};  // $DIMLDRBLK
  std::string dimpost{};  // $DIMPOST
  std::string dimstyle = "Standard";  // $DIMSTYLE
  std::string fingerprintguid{};  // $FINGERPRINTGUID
  std::string hyperlinkbase{};  // $HYPERLINKBASE
  std::string lastsavedby{};  // $LASTSAVEDBY
  std::string menu{};  // $MENU
  std::string projectname{};  // $PROJECTNAME
  std::string pucsname{};  // $PUCSNAME
  std::string stylesheet{};  // $STYLESHEET
  std::string textstyle = "Standard";  // $TEXTSTYLE
  std::string ucsbase{};  // $UCSBASE
  std::string ucsname{};  // $UCSNAME
  std::string versionguid{};  // $VERSIONGUID
  Vector3 extmax = {-1e20, -1e20, -1e20};  // $EXTMAX
  Vector3 extmin = {1e20, 1e20, 1e20};  // $EXTMIN
  Vector3 insbase{};  // $INSBASE
  Vector3 pextmax = {-1e20, -1e20, -1e20};  // $PEXTMAX
  Vector3 pextmin = {1e20, 1e20, 1e20};  // $PEXTMIN
  Vector3 pinsbase{};  // $PINSBASE
  Vector3 pucsorg{};  // $PUCSORG
  Vector3 pucsxdir = {1, 0, 0};  // $PUCSXDIR
  Vector3 pucsydir = {0, 1, 0};  // $PUCSYDIR
  Vector3 ucsorg{};  // $UCSORG
  Vector3 ucsxdir = {1, 0, 0};  // $UCSXDIR
  Vector3 ucsydir = {0, 1, 0};  // $UCSYDIR
  Vector2 limmax{};  // $LIMMAX
  Vector2 limmin{};  // $LIMMIN
  Vector2 plimmax{};  // $PLIMMAX
  Vector2 plimmin{};  // $PLIMMIN

  // Handle references.
  Handle model_space_block_handle = kNoHandle;
  Handle paper_space_block_handle = kNoHandle;
  Handle named_objects_dictionary_handle = kNoHandle;
  Handle layout_dictionary_handle = kNoHandle;
  Handle current_layer_handle = kNoHandle;
  Handle current_text_style_handle = kNoHandle;
  Handle current_dim_style_handle = kNoHandle;
  Handle layer_table_handle = kNoHandle;
  Handle line_type_table_handle = kNoHandle;
  Handle text_style_table_handle = kNoHandle;
  Handle block_record_table_handle = kNoHandle;
  Handle dim_style_table_handle = kNoHandle;
  Handle app_id_table_handle = kNoHandle;
  Handle view_table_handle = kNoHandle;
  Handle vport_table_handle = kNoHandle;
  Handle ucs_table_handle = kNoHandle;
  Handle vx_table_handle = kNoHandle;
  // Further references a DWG header carries (0 when the drawing gave none).
  Handle current_linetype_handle = kNoHandle;
  Handle current_mlstyle_handle = kNoHandle;
  Handle current_viewport_handle = kNoHandle;
  Handle current_material_handle = kNoHandle;
  Handle dim_text_style_handle = kNoHandle;
  Handle dim_linetype_handle = kNoHandle;
  Handle dim_ext1_linetype_handle = kNoHandle;
  Handle dim_ext2_linetype_handle = kNoHandle;
  Handle pucs_ortho_ref_handle = kNoHandle;
  Handle ucs_ortho_ref_handle = kNoHandle;
  // The UCS records $PUCSNAME and $UCSNAME name, as a DWG header refers to them.
  Handle pucs_name_handle = kNoHandle;
  Handle ucs_name_handle = kNoHandle;
  Handle group_dictionary_handle = kNoHandle;
  Handle mlinestyle_dictionary_handle = kNoHandle;
  Handle plot_settings_dictionary_handle = kNoHandle;
  Handle plot_styles_dictionary_handle = kNoHandle;
  Handle materials_dictionary_handle = kNoHandle;
  Handle colors_dictionary_handle = kNoHandle;
  Handle visual_styles_dictionary_handle = kNoHandle;
  Handle bylayer_linetype_handle = kNoHandle;
  Handle byblock_linetype_handle = kNoHandle;
  Handle continuous_linetype_handle = kNoHandle;

  bool operator==(const HeaderVariables&) const = default;
};

}  // namespace dwgforge
