#pragma once
// The conversion engine as one object: the source list, the driver that walks
// it through extraction and encoding, and the encode job behind the window's
// hidden "&Encode". The window and quillmere-batch each hold one and
// differ only in their observer.

#include "conversion/ConversionObserver.h"
#include "conversion/Driver.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"

class TConverter {
public:
    // The settings and the presenter stay the front end's; the converter reads
    // the one and speaks through the other.
    TConverter(TConversionObserver& observer, TSettingsRef settings, IMessagePresenter& presenter);
    ~TConverter();

    TSourceList List;
    TSourceListModel Sources;
    TEncodeJob Job;
    TConversionDriver Driver;
};
