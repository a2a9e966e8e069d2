// The stand-in prompter of the locked-keyring tests is declared with its fixture.
#include "KeyringPrompter.h"
