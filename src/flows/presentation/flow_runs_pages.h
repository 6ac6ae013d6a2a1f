#pragma once

// The run history, the run detail and the question before a re-run, for whoever shows them.
#include "flows/presentation/flow_run_detail.h"
#include "flows/presentation/flow_run_detail_page.h"
#include "flows/presentation/flow_runs_list_page.h"
#include "flows/presentation/rerun_recipients_dialog.h"
#include "flows/presentation/run_status_pill.h"
