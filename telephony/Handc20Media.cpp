// The media workers' steps, empty until those workers are built.
#include "Handc20Media.h"

namespace zelo32 {

void mediaVoiceActive(InstanceRecord&) {}
void mediaFileTransferActive(InstanceRecord&) {}
bool mediaPagingStart(InstanceRecord&) { return false; }
void mediaDataIndication(InstanceRecord&, CapiIn) {}
void mediaDataConfirmation(InstanceRecord&, int, CapiIn) {}
void mediaEndConnection(InstanceRecord&, int) {}

}  // namespace zelo32
