#pragma once
// Which elements the extraction graph lets GStreamer plug: only what the
// sound track needs. Both run on the streaming threads.

typedef struct _GstElement GstElement;

// The demuxer stage (parsebin) parses only audio streams and containers that
// may hold audio; a video stream that is never decoded is left as it comes.
void LeaveOtherStreamsUnparsed(GstElement* demuxer);
// The audio decoder (decodebin) plugs no second parser for a stream that the
// demuxer stage has parsed already.
void DecodeWithoutParsingAgain(GstElement* decoder);
