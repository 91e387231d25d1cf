/*
 * Builds the window's converter, whose observer tee passes each source's progress to both the list
 * model and the window, and whose List, Job and Driver members refer into the shared engine. The
 * constructor then gives the model its checks for a running batch, the preferred audio languages
 * and outputs that would overwrite their own source.
 */
#include "gui/WindowConverter.h"

#include "conversion/AudioTrack.h"
#include "conversion/OutputPlanner.h"

#include <memory>

TWindowConverter::TWindowConverter(TConversionObserver& window, TSettingsRef settings, IMessagePresenter& presenter)
    : Sources(Entries, settings.Program, presenter), observers_(Sources, window), engine_(Entries, observers_, settings),
      List(engine_.List), Job(engine_.Job), Driver(engine_.Driver)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
    Sources.SetPreferredLanguages([settings] { return PreferredAudioLanguages(settings.Encoder); });
    // A copy of the settings: the check runs beside the window, which may change them meanwhile.
    Sources.SetOwnOutputCheck([settings] {
        auto asNow = std::make_shared<TSettings>(TSettings{settings.Encoder, settings.Program});
        // The shared pointer keeps the snapshot alive for as long as the returned checker, which
        // builds a fresh planner from it for every file.
        return [asNow](const QString& file) { return TOutputPlanner(asNow->Ref()).WouldReplaceItself(file); };
    });
}
