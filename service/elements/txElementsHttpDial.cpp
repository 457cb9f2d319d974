// The HTTP element's link actions: 0 list the dial-up connections, 1 dial, 2 hang up, 3 ping
// (txElementsHttpPing.cpp). Without a dial-up backend actions 0-2 fail with text 555; with
// one they are not built yet and refuse with "errWrongInput".
#include "moRas.h"
#include "txElementKit.h"
#include "txElementsHttp.h"
#include "txLine.h"

namespace tavrix::service {

void tHTTPElement::StartLinkAction() {
    if (action == 3) return StartPing();
    if (!runtime::RasAvailable()) return (void)Refuse("errMiscWin32", 555);
    kit::WrongAction(*this, action);
}

bool tHTTPElement::LinkActionDone(uint16_t Code) {
    if (action != 3 || Code != 256) return false;
    return PingDone();
}

}  // namespace tavrix::service
