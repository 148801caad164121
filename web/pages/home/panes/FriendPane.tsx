// The friend pane of the home window is the friends page.
export { default } from '../../friend';
