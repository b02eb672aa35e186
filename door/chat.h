// Chat between the sysop's keyboard and the caller.
#pragma once

void ChatMode();
