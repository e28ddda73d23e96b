// State of the direct drawing exports beside the published drawing context:
// the temporary-drawing flag that rubber-band callbacks raise (outlines only).
#pragma once

void vdSetDrawTemporary(int on);
int vdDrawTemporary();
