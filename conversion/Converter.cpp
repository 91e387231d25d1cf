#include "conversion/Converter.h"

TConverter::TConverter(TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter)
    : Sources(List, presenter), Job(settings, presenter), Driver(List, Job, observer, settings, presenter)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
    Job.AskOverwrite = [&observer, &presenter](const QString& mp3Path) {
        if (const auto answer = observer.AskOverwrite(mp3Path)) return *answer;
        return AskOverwriteByDialog(presenter, mp3Path);
    };
    Job.ConfirmOverwriteAll = [&observer, &presenter] {
        if (const auto answer = observer.ConfirmOverwriteAll()) return *answer;
        return ConfirmOverwriteAllByDialog(presenter);
    };
}

// The driver goes first (its slots kill their encoders), then the job.
TConverter::~TConverter() = default;
