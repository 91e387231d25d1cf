#pragma once
// The conversion engine as one object: the driver that walks a source list
// through extraction and encoding, and the encode job behind the window's
// hidden "&Encode". The window and quillmere-batch each hold one over a list
// of their own and differ only in their observer.

#include "conversion/ConversionObserver.h"
#include "conversion/Driver.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"

// The driver's news goes to two observers alike (the window's list and the
// window itself); only the second answers questions.
class TObserverTee : public TConversionObserver {
public:
    TObserverTee(TConversionObserver& list, TConversionObserver& frontEnd) : list_(list), frontEnd_(frontEnd) {}
    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    void SourceStarted(int index, const QString& sourcePath) override;
    void SourceProgressChanged(int index, TSourceStage stage, int percent) override;
    void SourceEncoding(int index, const QString& wavPath, const QString& mp3Path, const QStringList& encoderOptions) override;
    void SourceEnded(int index, const TSourceResult& result) override;
    void BatchEnded(const TBatchSummary& summary) override;
    void OverwriteAsked(const TOverwriteQuestion& question) override { frontEnd_.OverwriteAsked(question); }
    void FailureReported(const TFailureNotice& notice) override { frontEnd_.FailureReported(notice); }

private:
    TConversionObserver& list_;
    TConversionObserver& frontEnd_;
};

class TConverter {
public:
    // The list and the settings stay the front end's: the converter converts
    // what the list holds, with the settings as they stand.
    TConverter(TSourceList& list, TConversionObserver& observer, TSettingsRef settings);
    ~TConverter();

    TSourceList& List;
    TEncodeJob Job;
    TConversionDriver Driver;
};
