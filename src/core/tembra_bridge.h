/*
 * The members both bridges' calls share: the argument counts, the mode,
 * texts and struct arguments checked, and what the work of a call reported
 * printed and raised. A bridge's call derives from tembra_bridge_call over
 * itself and its host's value type, which this header only points to, and
 * gives it the host's side of each: what an input is, its text, printing,
 * warning and raising.
 *
 * The host's side, all members of the bridge's call:
 *   bool is_text(int position), is_struct(int position): the input's kind;
 *   size_t elements(int position), size_t rows(int position): its size;
 *   const Value *input(int position): the input itself;
 *   const char *whole_text(int position): the characters of a char input
 *     as the host converts them, kept for the call; NULL when they would
 *     reach CFITSIO other than whole (a NUL character, a conversion that
 *     did not fit);
 *   tembra_array array(int position): the input as the core borrows it;
 *   void print(const std::string &text): text on the host's output;
 *   void warn(const char *identifier, const char *text): a host warning;
 *   void raise_error(const char *identifier, const char *message): a host
 *     error, which does not return;
 *   static int (*interruption())(): the host's question whether the user
 *     interrupted the call, NULL where the host cannot tell.
 */
#ifndef TEMBRA_BRIDGE_H
#define TEMBRA_BRIDGE_H

#include "tembra_api.h"

#include <string>

template <typename Call, typename Value>
class tembra_bridge_call {
public:
    /* The number of inputs, less a mode argument taken off. */
    int inputs() const { return inputs_; }
    /* The number of results asked for. */
    int outputs() const { return outputs_; }

    /* The mode of a call of an image function (tembra_mode_given), refused
     * when its argument names none; the default mode when the call has no
     * mode argument. Takes the mode argument off the inputs, so it comes
     * before any input is taken. */
    tembra_mode mode(const tembra_mode_form &form)
    {
        tembra_mode mode = TEMBRA_MODE_DEFAULT;
        const int at = form.comments_position;
        const int comments = at >= 0 && at < inputs_ && host().is_struct(at);
        const int last = inputs_ - 1;
        if (inputs_ < 1 || !tembra_mode_given(form, inputs_, host().is_text(last), comments))
            return mode;
        const char *text = host().is_text(last) ? host().whole_text(last) : NULL;
        if (!tembra_argument_mode(host().array(last), text, &mode))
            refuse(TEMBRA_MODE_REFUSAL);
        inputs_ -= 1;
        return mode;
    }
    /* Raises the argument-count errors: `inputs_message` when the input
     * count is wrong, then "Too many output arguments." when more than
     * `max_results` results were asked for. */
    void check_counts(bool inputs_ok, const char *inputs_message, int max_results) const
    {
        if (!inputs_ok)
            refuse(inputs_message);
        if (outputs_ > max_results)
            refuse("Too many output arguments.");
    }
    /* Raises an argument error, with the argument errors' identifier,
     * before any file work. */
    void refuse(const char *message) const { host().raise_error(TEMBRA_ARGS_IDENTIFIER, message); }

    /* The text of a char input with one row, kept for the call; NULL when
     * it has other rows or would reach CFITSIO other than whole. */
    const char *text_row(int position) { return host().rows(position) == 1 ? host().whole_text(position) : NULL; }
    /* The file-name input, a char row vector; raises the file-name
     * argument errors otherwise. */
    const char *filename(int position)
    {
        if (!host().is_text(position))
            refuse("Input must be a string (filename).");
        const char *filename = text_row(position);
        if (!filename)
            refuse("Input must be a row vector string (filename).");
        return filename;
    }
    /* The header input: raises when it is no struct. */
    const Value *header_arg(int position) const
    {
        if (!host().is_struct(position))
            refuse("The header must be a 1x1 struct array.");
        return host().input(position);
    }
    /* The comments input of cardstore and pixstore: raises when it is no
     * 1x1 struct. */
    const Value *comments_arg(int position) const
    {
        if (!host().is_struct(position) || host().elements(position) != 1)
            refuse(TEMBRA_COMMENTS_REFUSAL);
        return host().input(position);
    }

    /* A failure record for the work of the call, which asks the host
     * whether the user interrupted it where the host can tell. */
    tembra_failure failure() const
    {
        tembra_failure failure;
        failure.interrupted = Call::interruption();
        return failure;
    }
    /* Prints the lines of what the work of the call reported: each
     * warning's line followed by the host's warning, then the failure's
     * line, then its hints as warnings. Returns the failed site, NULL when
     * the work did not fail. */
    const tembra_site *report(const tembra_failure &failure) const
    {
        for (const tembra_line &warning : failure.warnings)
            print_warning(warning);
        if (!failure)
            return NULL;
        print_line(failure.failed);
        for (const tembra_line &hint : failure.hints)
            print_warning(hint);
        return failure.failed.site;
    }
    /* Raises the message of the site report returned, with its identifier;
     * does nothing for NULL. Called once the core has released everything
     * and the failure record is gone. */
    void raise(const tembra_site *failed) const
    {
        if (failed)
            host().raise_error(failed->identifier, failed->message);
    }

protected:
    tembra_bridge_call(const char *function, int inputs, int outputs)
        : function_(function), inputs_(inputs), outputs_(outputs)
    {
    }
    /* The name of the function called. */
    const char *function() const { return function_; }

private:
    const Call &host() const { return static_cast<const Call &>(*this); }
    Call &host() { return static_cast<Call &>(*this); }

    void print_line(const tembra_line &line) const
    {
        const std::string text = tembra_format_line(line);
        if (!text.empty())
            host().print(text);
    }
    /* A warning or hint: its line, if any, then the host's warning. */
    void print_warning(const tembra_line &warning) const
    {
        print_line(warning);
        host().warn(warning.site->identifier, tembra_warning_text(warning));
    }

    const char *function_;
    int inputs_;
    int outputs_;
};

#endif
