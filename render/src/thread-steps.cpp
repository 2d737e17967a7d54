// The steps one page goes through between the hand-off and its record: the image steps (on an
// image thread, or on the printing thread without workers) and the output steps (on the output
// thread, or on the printing thread).
#include <atomic>
#include <chrono>

#include "nx/band.h"
#include "nx/dbglog.h"
#include "nx/nup.h"
#include "nx/page.h"
#include "nx/prnt-output.h"
#include "nx/prnt-page.h"
#include "nx/thread.h"

namespace {

std::atomic<nx::ImageStepHook> g_image_step_hook{nullptr};

void call_hook(PageJob* lpJob, nx::ImageStep step) {
  if (nx::ImageStepHook hook = g_image_step_hook.load(std::memory_order_acquire)) hook(lpJob, step);
}

}  // namespace

namespace nx {

void set_image_step_hook(ImageStepHook hook) {
  g_image_step_hook.store(hook, std::memory_order_release);
}

void page_image_steps(PageJob* lpJob) {
  const auto start = std::chrono::steady_clock::now();
  lpJob->flag = PAGEJOB_IMAGE_RUNNING;
  call_hook(lpJob, ImageStep::kBeforeProcessing);
  // A failed processing step leaves the continue mark clear: the page is marked processed and is
  // never sent.
  if (!Band_PrintOneBandProc(lpJob)) lpJob->ContinueProc = 0;
  call_hook(lpJob, ImageStep::kBeforeEnhance);
  // A page whose enhance step fails is dropped the same way, with an error in the log, and still
  // marked processed. The alternatives were to leave it unmarked, which holds every later page
  // until the user cancels the job, or to end the whole job for one page; dropping the page is
  // what a job without worker threads does, so both ways of printing give the same output.
  if (lpJob->ContinueProc && lpJob->NUP < 2 && !Band_EnhanceProc(lpJob)) {
    Dbg_LogError("THREAD_ImageProcThread", "Band_EnhanceProc fail!");
    lpJob->ContinueProc = 0;
  }
  // A 1-up page that is sent as it is gets its page data compressed here, on its own thread:
  // compression is most of a page's work, and on the single output thread it would be done for
  // one page at a time. What needs the page order (the spool file index, the framing, the writing)
  // stays with the output steps. N-up, booklet and twin-colour pages are composed there first.
  if (lpJob->ContinueProc && lpJob->NUP < 2 && !lpJob->TwinColorEnable &&
      !nx::is_booklet(lpJob->BookletMode)) {
    float jbig = 0;
    if (!build_page_record(lpJob, &jbig)) {
      Dbg_LogError("THREAD_ImageProcThread", "page %d could not be compressed and is not sent",
                   static_cast<int>(lpJob->epPageIndex));
      lpJob->ContinueProc = 0;
    }
    lpJob->JbigSeconds = jbig;
  }
  const std::chrono::duration<float> took = std::chrono::steady_clock::now() - start;
  lpJob->ImageProcSeconds = took.count() - lpJob->JbigSeconds;
  lpJob->flag |= PAGEJOB_IMAGE_DONE;
  Dbg_Log("THREAD_ImageProcThread", "image process done.");
}

void page_output_steps(PDEV* lpDevice, PageJob* lpJob) {
  JobData& jd = lpDevice->m_JobData;
  // A stored page's record is marked ready where it is stored, before the written-page index
  // counts it: until this step ends, the printing thread must neither write the page nor release
  // its slot (a released slot marked ready again afterwards stayed busy for ever).
  lpJob->flag |= PAGEJOB_OUTPUT_RUNNING;
  jd.fImageProcTime += lpJob->ImageProcSeconds;
  jd.fJBIGTime += lpJob->JbigSeconds;
  Page_FlushTwinPage(lpDevice, lpJob);
  if (!nx::is_booklet(lpJob->BookletMode)) Page_PrintNUP(lpJob);
  if (lpJob->ContinueProc) {
    // The written-page index names the page's spool file: it advances only for a page that was
    // stored or assembled, so that a failed page leaves no gap that every later output pass of
    // the stored pages would stumble over.
    if (Prnt_WriteOneBandData(lpJob, jd.WrittenPages, &jd.fJBIGTime))
      jd.WrittenPages += 1;
    else
      Dbg_LogError("THREAD_JBIGProcThread", "page %d was not assembled and is not sent",
                   static_cast<int>(lpJob->epPageIndex));
  }
  lpJob->flag |= PAGEJOB_RECORD_READY;
  lpJob->flag.fetch_and(~PAGEJOB_OUTPUT_RUNNING);
}

}  // namespace nx
