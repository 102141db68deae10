#pragma once

// Resource IDs shared by the programs' resource script and the code.
#define DRELVAN_ICON 1
