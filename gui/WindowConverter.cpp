#include "gui/WindowConverter.h"

#include "conversion/AudioTrack.h"
#include "conversion/OutputPlanner.h"

TWindowConverter::TWindowConverter(TConversionObserver& window, TSettingsRef settings, IMessagePresenter& presenter)
    : Sources(Entries, settings.Program, presenter), observers_(Sources, window), engine_(Entries, observers_, settings),
      List(engine_.List), Job(engine_.Job), Driver(engine_.Driver)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
    Sources.SetPreferredLanguages([settings] { return PreferredAudioLanguages(settings.Encoder); });
    Sources.SetOwnOutputCheck([settings](const QString& file) { return TOutputPlanner(settings).WouldReplaceItself(file); });
}
