#include "conversion/Converter.h"

TConverter::TConverter(IProgressView& view)
    : Sources(List), Job(Run, view), Driver(Run, List, Graph, Job, view)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
}

// The driver goes first, then the job (which kills a running encoder), then the graph.
TConverter::~TConverter() = default;
