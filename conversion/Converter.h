#pragma once
// The conversion engine as one object: the source list, the driver that walks
// it through extraction and encoding, and the encode job behind the window's
// hidden "&Encode". The window and quillmere-batch each hold one and
// differ only in their observer.

#include "conversion/ConversionObserver.h"
#include "conversion/Driver.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"

// The driver's news goes to the list's status column and to the front end
// alike; only the front end answers questions.
class TObserverTee : public TConversionObserver {
public:
    TObserverTee(TConversionObserver& list, TConversionObserver& frontEnd) : list_(list), frontEnd_(frontEnd) {}
    void CurrentSourceChanged(const QString& path) override;
    void ProgressChanged(int perMille) override;
    void RemainingTimeChanged(const QString& text) override;
    void SourceStarted(int index, const QString& sourcePath) override;
    void SourceProgressChanged(int index, TSourceStage stage, int percent) override;
    void SourceEncoding(int index, const QString& wavPath, const QString& mp3Path) override;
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
    // The settings and the presenter stay the front end's; the converter reads
    // the one, and its list speaks through the other.
    TConverter(TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter);
    ~TConverter();

    TSourceList List;
    TSourceListModel Sources;
    TEncodeJob Job;

private:
    // Before the driver, which holds it.
    TObserverTee observers_;

public:
    TConversionDriver Driver;
};
