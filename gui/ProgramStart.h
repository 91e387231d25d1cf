#pragma once
// What the program readies before its window: the media framework, the
// settings and the message table. main does it once; the window shows what
// it loaded.

class IMessagePresenter;
struct TSettings;

// Loads the settings into `settings` (one that cannot be read or written is
// said, and the program goes on with what it has) and the message table.
// False when the program must end: the message table is missing or
// unreadable, and the user has been told.
bool StartProgram(TSettings& settings, IMessagePresenter& presenter);
