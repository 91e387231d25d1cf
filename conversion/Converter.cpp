#include "conversion/Converter.h"

TConverter::TConverter(TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter)
    : Sources(List, presenter), Job(settings, presenter), Driver(List, Graph, Job, observer, settings, presenter)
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

// The driver goes first, then the job (which kills a running encoder), then the graph.
TConverter::~TConverter() = default;
