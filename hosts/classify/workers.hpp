#pragma once
// Classifying many images in worker processes.
//
// The library holds one session per process and its calls must not overlap, so parallel work
// needs processes, not threads. Each worker is forked once, loads the model into its own session
// and then classifies the paths it is sent over a pipe, answering each with its class index.

#include "imageResult.hpp"
#include "modelLocation.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// Called once per image, in the order the answers arrive: the image's position in paths, its
// answer (-1 when it could not be classified) and, when classified, the answer's score followed
// by those of the next best classes, up to classesWanted in all.
using AnswerSink =
    std::function<void(std::size_t index, int answer, std::vector<ClassScore> best)>;

// Classifies every path with at most jobs workers (never more than there are paths, but always
// one, which loads the model even when there is no path). Returns false, with no answer given,
// when the model cannot be loaded; the library has said why on stderr. The library's diagnostics reach stderr unchanged, and so does its notice on stdout that
// the model is loaded, once for all workers: stdout carries nothing but classify's results.
bool classifyInWorkers(const std::vector<std::string>& paths, const ModelFiles& model,
                       unsigned jobs, unsigned classesWanted, const AnswerSink& onAnswer);
