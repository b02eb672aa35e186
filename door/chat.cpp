// Chat between the sysop's keyboard and the caller.
#include "door/chat.h"

void ChatMode() {}
