#pragma once
// The conversion engine as one object: source list, extraction graph, encode
// job and driver with their shared run state. The window and the command-line
// program each hold one and differ only in their view and message presenter.

#include "conversion/Driver.h"
#include "core/RunState.h"
#include "conversion/SourceList.h"
#include "encode/EncodeJob.h"
#include "extract/ExtractionGraph.h"

class IProgressView;

class TConverter {
public:
    explicit TConverter(IProgressView& view);
    ~TConverter();

    TRunState Run;
    TSourceList List;
    TSourceListModel Sources;
    TExtractionGraph Graph;
    TEncodeJob Job;
    TConversionDriver Driver;
};
