import TalkContainer from '../../talk';

// The talk pane of the home window: the list, a talk's details and publishing.
export default function TalkPane() {
  return (
    <div className="home-pane" data-pane="talk">
      <TalkContainer />
    </div>
  );
}
