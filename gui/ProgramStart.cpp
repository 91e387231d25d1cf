#include "gui/ProgramStart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include "core/Exception.h"
#include "core/MessageDialog.h"
#include "extract/GstSupport.h"
#include "settings/MessageTables.h"
#include "settings/SettingsStore.h"

// Its words stand with the window's in the catalogues, under its context.
bool StartProgram(TSettings& settings, IMessagePresenter& presenter)
{
    // GStreamer stands where the media framework was initialised for this thread.
    EnsureMediaFramework();

    InitSettings(settings);
    try {
        LoadSettings(settings);
    } catch (const Exception& e) {
        // A settings file we cannot write or a malformed value: say so and start with what we have.
        ShowMessageDialog(presenter, e.Message(), QCoreApplication::translate("TMainWindow", "Error"), TMessageKind::Error,
                          TButtons{TAnswer::Ok});
    }

    const QString messageTable = MessageTableFileName();
    // A table that cannot be read would admit no file at all: as good as missing.
    if (QFile table(messageTable); !QFileInfo(messageTable).isFile() || !table.open(QIODevice::ReadOnly)) {
        ShowMessageBox(presenter,
                       QCoreApplication::translate("TMainWindow", "Cannot find \"%1\".\r\n\r\nPlease re-install Quillmere and try again.")
                           .arg(messageTable),
                       QCoreApplication::translate("TMainWindow", "Error"), TMessageKind::Warning, TButtons{TAnswer::Ok});
        return false;
    }
    LoadMessageTables(settings.Program, messageTable);
    return true;
}
