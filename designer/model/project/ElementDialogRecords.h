#pragma once
// The dialog records of every element family, for the code that fills or shows all of them:
// the dialogs that implement the provider and the model's scripted provider in the tests.
#include "ElementDialogs.h"
#include "ElementDialogsCall.h"
#include "ElementDialogsData.h"
#include "ElementDialogsFax.h"
#include "ElementDialogsFlow.h"
#include "ElementDialogsMisc.h"
#include "ElementDialogsNet.h"
#include "ElementDialogsSpeech.h"
#include "ElementDialogsVoice.h"
