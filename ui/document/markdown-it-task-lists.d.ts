// The task-list plug-in ships no types; this covers the one call we make.
declare module "markdown-it-task-lists" {
  import type { MarkdownIt } from "markdown-it";

  interface TaskListOptions {
    /** Checkboxes can be ticked; off leaves them disabled. */
    enabled?: boolean;
    /** Wrap each item's text in a label. */
    label?: boolean;
    /** Put the label after the checkbox instead of around it. */
    labelAfter?: boolean;
  }

  function taskLists(md: MarkdownIt, options?: TaskListOptions): void;
  export default taskLists;
}
