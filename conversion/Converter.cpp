/*
 * Builds the conversion engine over a list the front end owns and fans the driver's news out to
 * two observers. TObserverTee passes each notification to the list observer and then to the front
 * end, but hands overwrite questions and failure notices to the front end alone, so each is
 * answered once.
 */
#include "conversion/Converter.h"


// Job is built before Driver, which is given it by reference.
TConverter::TConverter(TSourceList& list, TConversionObserver& observer, TSettingsRef settings)
    : List(list), Job(settings), Driver(List, Job, observer, settings)
{
}

// The driver goes first (its slots kill their encoders), then the job.
TConverter::~TConverter() = default;

void TObserverTee::CurrentSourceChanged(const QString& path)
{
    // The list hears first, so it has updated before the front end reacts.
    list_.CurrentSourceChanged(path);
    frontEnd_.CurrentSourceChanged(path);
}

void TObserverTee::ProgressChanged(int perMille)
{
    list_.ProgressChanged(perMille);
    frontEnd_.ProgressChanged(perMille);
}

void TObserverTee::RemainingTimeChanged(const QString& text)
{
    list_.RemainingTimeChanged(text);
    frontEnd_.RemainingTimeChanged(text);
}

void TObserverTee::SourceStarted(int index, const QString& sourcePath)
{
    list_.SourceStarted(index, sourcePath);
    frontEnd_.SourceStarted(index, sourcePath);
}

void TObserverTee::SourceProgressChanged(int index, TSourceStage stage, int percent)
{
    list_.SourceProgressChanged(index, stage, percent);
    frontEnd_.SourceProgressChanged(index, stage, percent);
}

void TObserverTee::SourceEncoding(int index, const QString& wavPath, const QString& mp3Path,
                                  const QStringList& encoderOptions)
{
    list_.SourceEncoding(index, wavPath, mp3Path, encoderOptions);
    frontEnd_.SourceEncoding(index, wavPath, mp3Path, encoderOptions);
}

void TObserverTee::SourceEnded(int index, const TSourceResult& result)
{
    list_.SourceEnded(index, result);
    frontEnd_.SourceEnded(index, result);
}

void TObserverTee::BatchEnded(const TBatchSummary& summary)
{
    list_.BatchEnded(summary);
    frontEnd_.BatchEnded(summary);
}
