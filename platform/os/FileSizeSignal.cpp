// SIGXFSZ turned into EFBIG: ignored only where it would otherwise end the process.
#include "platform/os/FileSizeSignal.h"

#include <csignal>
#include <mutex>

namespace os
{
void FailWritesPastFileSizeLimit()
{
  static std::once_flag once;
  try
  {
    // Asked and set in two steps: a host thread that installs its own handler in between is the one case this
    // cannot tell, and hosts set their handlers before they load modules.
    std::call_once(once,
                   []
                   {
                     struct sigaction current
                     {
                     };
                     if (sigaction(SIGXFSZ, nullptr, &current) != 0)
                       return;
                     if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
                       return;
                     struct sigaction ignore
                     {
                     };
                     ignore.sa_handler = SIG_IGN;
                     sigemptyset(&ignore.sa_mask);
                     sigaction(SIGXFSZ, &ignore, nullptr);
                   });
  }
  catch (...)
  {
    // call_once reports a failure of the threads library by throwing; the signal then keeps its action.
  }
}
}  // namespace os
