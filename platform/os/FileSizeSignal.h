// Writes past the file-size limit (RLIMIT_FSIZE: `ulimit -f`, or a session's limits) fail with EFBIG, which every
// writer reports as a failed save, instead of ending the process with SIGXFSZ.
#pragma once

namespace os
{
// Ignores SIGXFSZ when it still has its default action (ending the process). A handler or an ignore the process
// installed itself (a plug-in's host may have) is left as it is. The first call decides; later ones do nothing, so
// a host that sets the signal after the module loaded keeps its choice. Any thread; never throws.
void FailWritesPastFileSizeLimit();
}  // namespace os
