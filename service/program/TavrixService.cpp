// tavrix-service: the daemon that runs the call applications.
#include "TavrixServiceMain.h"

int main(int argc, char** argv) { return tavrix::service::ServiceProgramMain(argc, argv); }
