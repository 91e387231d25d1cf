#pragma once
// Whether an extraction delivered the whole sound track: a damaged source can
// decode to a fraction of what its container promises, without any error.

#include <QString>
#include <QtGlobal>

// The user's text when the decoded length (100-ns units) falls clearly short of
// the probed one, both as m:ss (h:mm:ss from an hour on); empty when it is
// complete or either length is unknown.
QString IncompleteDecodingText(qint64 decoded, qint64 probed);
