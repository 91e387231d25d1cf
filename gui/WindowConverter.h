#pragma once
// The engine as the window holds it: the list it shows, told of each source's
// progress beside the window, over the converter both front ends share.

#include "conversion/Converter.h"
#include "gui/SourceListModel.h"

class TWindowConverter {
public:
    // The window hears the batch after the list; the presenter is the list's, for its messages.
    TWindowConverter(TConversionObserver& window, TSettingsRef settings, IMessagePresenter& presenter);

    TSourceList Entries;
    TSourceListModel Sources;

private:
    // Before the converter, whose driver holds it.
    TObserverTee observers_;
    TConverter engine_;

public:
    TSourceList& List;
    TEncodeJob& Job;
    TConversionDriver& Driver;
};
