#pragma once
// The end of the command road: what a command threw, told once.

// From inside a catch block: tells what ended command `id` early. Nothing for a cancel or for
// memory whose allocation has said so; the text of a refusal; "Out of Memory" for other
// memory; else the command and the reason.
void ReportCommandFailure(int id);
