// What the import folder offers the rest of the program: the packet formats and the
// streaming scan of the message file (qwk_format.h), the control file (control_file.h),
// the conference table, the control-file step and the conference list (conferences.h),
// unpacking packets (unpack.h), the staging base of a packet read without import
// (staging.h), the import command (import_flow.h), merging messages into the base
// (import_packet.h), and generated packets for tests and benchmarks (packet_writer.h).
#pragma once

#include "import/conferences.h"
#include "import/control_file.h"
#include "import/import_flow.h"
#include "import/import_packet.h"
#include "import/packet_writer.h"
#include "import/qwk_format.h"
#include "import/staging.h"
#include "import/unpack.h"
