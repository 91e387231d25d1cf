#include "conversion/Converter.h"

TConverter::TConverter(TConversionObserver& observer)
    : Sources(List), Driver(List, Graph, Job, observer)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
    Job.AskOverwrite = [&observer](const QString& mp3Path) { return observer.AskOverwrite(mp3Path); };
    Job.ConfirmOverwriteAll = [&observer] { return observer.ConfirmOverwriteAll(); };
}

// The driver goes first, then the job (which kills a running encoder), then the graph.
TConverter::~TConverter() = default;
