// Worker threads of a job (one output thread, one image thread per page) and the cancel check.
//
// Hand-over rules (no locks; every shared word is an atomic):
// - the printing thread fills a free slot, sets its flag word to PAGEJOB_IMAGE_RUNNING and only
//   then starts the slot's image thread and stores its handle;
// - the image thread owns the slot's record until it sets PAGEJOB_IMAGE_DONE;
// - the output thread joins the image thread, assembles the record in page order and owns it until
//   it sets PAGEJOB_RECORD_READY;
// - the printing thread writes the record, frees it and clears the flag word (the slot is free).
// A slot is therefore busy exactly while its flag word or its thread handle is non-zero.
#pragma once

#include "nx/pagejob.h"
#include "nx/pdev.h"
#include "nx/wintypes.h"

// Starts the output thread when the job uses worker threads, is not a job-build replay and none
// runs.
void Page_CreateProcThread(PDEV* lpDevice);
// Hands a page to an image thread in the slot m_CurPage % ThreadJBIGMax (waiting for the slot when
// a caller did not). Without an output thread the page is processed on the calling thread.
BOOL THREAD_PrintOneBand(PDEV* lpDevice, PageJob* lpJob);
// Image thread body; the parameter is the PageSlot.
DWORD THREAD_ImageProcThread(LPVOID lpSlot);
// Output thread body; the parameter is the PDEV whose slot ring it serves.
DWORD THREAD_JBIGProcThread(LPVOID lpDevice);
// Writes every finished page and, when ExitAllThread is set, waits for the output thread and every
// image thread still running to end.
void Page_TerminateThread(PDEV* lpDevice);
// Whether the spooler reports the job cancelled (deleting), or printer data "FaxCancel" is 1 for
// a fax driver.
BOOL Page_IsJobCancel(PDEV* lpDevice, DWORD jobId);

namespace nx {

// Whether a slot still holds a page (in processing, assembled or not yet written). Reads only the
// slot's atomics, so any thread may ask.
inline bool slot_is_busy(const PageSlot& slot) {
  return slot.hImgProcThread.load() != nullptr || slot.Job.flag.load() != 0;
}

// Joins the image thread of a slot whose page is already written. The output thread skips pages
// the printing thread wrote without it, so their image threads are not joined there; left alone
// their handles kept the slot busy for ever. The printing thread calls this before it waits on a
// slot; whoever takes the handle from the slot first joins it.
void reap_idle_image_thread(PageSlot& slot);

// The image steps of one page (processing, and the enhance step for 1-up pages that are sent);
// ends with PAGEJOB_IMAGE_DONE set, also when a step failed (the page is then not sent).
void page_image_steps(PageJob* lpJob);
// The output steps of one processed page (twin merge, N-up sheet, record assembly or spool file);
// ends with PAGEJOB_RECORD_READY set.
void page_output_steps(PDEV* lpDevice, PageJob* lpJob);

// Test seam: called on the thread that runs a page's image steps, before they start and again
// before the enhance step (a test may delay a page or take its bitmap away). nullptr: none.
enum class ImageStep { kBeforeProcessing, kBeforeEnhance };
using ImageStepHook = void (*)(PageJob* lpJob, ImageStep step);
void set_image_step_hook(ImageStepHook hook);

}  // namespace nx
