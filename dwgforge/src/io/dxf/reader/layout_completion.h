// Block records point at their layouts, and the model space has a layout "Model"
// filed in the layout dictionary: complete_layouts repairs the links from the LAYOUT
// objects and makes the Model layout (and the layout dictionary) when missing.
#pragma once

namespace dwgforge {
class CadDocument;
}

namespace dwgforge::io::dxf {

void complete_layouts(CadDocument& document);

}  // namespace dwgforge::io::dxf
