// Two modules of the display that reach each other: the source of each
// includes the header of the other.
#pragma once
