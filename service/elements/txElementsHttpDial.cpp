// The HTTP element's link actions: 0 list the dial-up connections, 1 dial, 2 hang up, 3 ping.
// Not built yet: they refuse with "errWrongInput" until they are.
#include "txElementKit.h"
#include "txElementsHttp.h"

namespace tavrix::service {

void tHTTPElement::StartLinkAction() { kit::WrongAction(*this, action); }

bool tHTTPElement::LinkActionDone(uint16_t) { return false; }

}  // namespace tavrix::service
