#include "conversion/Converter.h"

TConverter::TConverter(TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter)
    : Sources(List, presenter), Job(settings, presenter), Driver(List, Job, observer, settings, presenter)
{
    Sources.SetBusyCheck([this] { return Driver.IsBusy(); });
}

// The driver goes first (its slots kill their encoders), then the job.
TConverter::~TConverter() = default;
